create procedure p_add @a int, @b int output as
begin
 set @b = @a + 1
end
